-- A hundred records made, counted and dropped a pass.
function setup(n) return 0 end
function run(_, n)
    local s = 0
    for p = 0, n - 1 do
        local list = {}
        for k = 0, 99 do list[#list + 1] = {x = k, y = p % 480, vx = k} end
        s = s + #list
        for k = #list, 1, -1 do list[k] = nil end
    end
    return s
end
