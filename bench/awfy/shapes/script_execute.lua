local function add_one(x) return x + 1 end
local function add_two(x) return x + 2 end
function setup(n) return 0 end
function run(_, n)
    local s, f = 0, {add_one, add_two}
    for i = 0, n - 1 do s = f[(i & 1) + 1](s) end
    return s
end
