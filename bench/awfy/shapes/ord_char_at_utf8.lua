-- Character positions found from the previous one (a byte cursor).
function setup(n) return string.rep("aжbзcиdйeк", n // 10) end
function run(s, n)
    local c, p = 0, 1
    for _ = 1, n do
        c = c + utf8.codepoint(s, p)
        p = utf8.offset(s, 2, p)
    end
    return c
end
