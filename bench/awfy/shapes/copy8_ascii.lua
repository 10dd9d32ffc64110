function setup(n) return string.rep("abcdefghij", n // 10) end
function run(s, n)
    local c = 0
    for i = 1, n do
        if s:sub(i, i + 7) == "abcdefgh" then c = c + 1 end
    end
    return c
end
