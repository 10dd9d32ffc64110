function setup(n)
    local m = {}
    for i = 0, 999 do m[100000 + i] = i end
    return m
end
function run(m, n)
    local s = 0
    for i = 0, n - 1 do s = s + m[100000 + (i * 7) % 1000] end
    return s
end
