function setup(n)
    local g = {}
    for x = 1, 100 do
        local col = {}
        for y = 1, 100 do col[y] = 0 end
        g[x] = col
    end
    return g
end
function run(g, n)
    local seed, sum = 74755, 0
    for _ = 1, n do
        seed = (seed * 1309 + 13849) & 65535
        local gx = seed % 100
        seed = (seed * 1309 + 13849) & 65535
        local gy = seed % 100
        local v = g[gx + 1][gy + 1]
        g[gx + 1][gy + 1] = v + 1
        sum = (sum + v) % 1000003
    end
    return sum
end
