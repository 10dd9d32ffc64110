function setup(n) return 0 end
local function queens5(row, n, cols, d1, d2)
    if row == n then return 1 end
    local count = 0
    for c = 0, n - 1 do
        local b, b1, b2 = 1 << c, 1 << (row + c), 1 << (row - c + n)
        if (cols & b) == 0 and (d1 & b1) == 0 and (d2 & b2) == 0 then
            count = count + queens5(row + 1, n, cols | b, d1 | b1, d2 | b2)
        end
    end
    return count
end
function run(_, n) return queens5(0, n, 0, 0, 0) end
