function setup(n) return 0 end
function run(_, n)
    local t, top = {}, 0
    for i = 0, n - 1 do
        top = top + 1
        t[top] = i
    end
    local c = 0
    for i = 0, n - 1 do
        local v = t[top]
        t[top] = nil
        top = top - 1
        c = (c + v * (i % 1000)) % 1000003
    end
    return c
end
