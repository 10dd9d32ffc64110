-- Character positions found from the previous one (a byte cursor).
function setup(n) return string.rep("aжbзcиdйeк", n // 10) end
function run(s, n)
    local c, p, last = 0, 1, #s + 1
    for _ = 1, n do
        local e = utf8.offset(s, 9, p) or last
        if s:sub(p, e - 1) == "aжbзcиdй" then c = c + 1 end
        p = utf8.offset(s, 2, p)
    end
    return c
end
