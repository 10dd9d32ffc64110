function setup(n) return string.rep("abcdefghij", n // 10) end
function run(s, n)
    local c = 0
    for i = 1, n do c = c + s:byte(i) end
    return c
end
