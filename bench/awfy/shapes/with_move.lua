function setup(n)
    local t = {}
    for i = 0, 999 do t[#t + 1] = {x = i % 640, y = i // 640, x0 = i % 640, vx = (i % 7) + 1} end
    return t
end
function run(t, n)
    for _, o in ipairs(t) do o.x = o.x0 end
    for p = 0, n - 1 do
        for _, o in ipairs(t) do
            o.x = o.x + o.vx
            if o.x > 640 then o.x = o.x - 640 end
        end
    end
    local s = 0
    for _, o in ipairs(t) do s = s + o.x end
    return s
end
