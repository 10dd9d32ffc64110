function setup(n) return 0 end
local function tak6(x, y, z, a, b, c)
    if not (y < x) then return z end
    return tak6(tak6(x - 1, y, z, a, b, c), tak6(y - 1, z, x, b, c, a), tak6(z - 1, x, y, c, a, b), a, b, c)
end
function run(_, n)
    local sum = 0
    for _ = 1, n do sum = sum + tak6(18, 12, 6, 1, 2, 3) end
    return sum
end
