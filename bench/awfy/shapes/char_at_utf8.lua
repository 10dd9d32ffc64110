-- Character positions found from the previous one (a byte cursor).
function setup(n) return string.rep("aжbзcиdйeк", n // 10) end
function run(s, n)
    local c, p = 0, 1
    for _ = 1, n do
        local q = utf8.offset(s, 2, p)
        if s:sub(p, q - 1) == "ж" then c = c + 1 end
        p = q
    end
    return c
end
