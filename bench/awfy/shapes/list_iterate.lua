function setup(n)
    local t = {}
    for i = 0, 999 do t[#t + 1] = i end
    return t
end
function run(t, n)
    local s = 0
    for p = 0, n - 1 do
        local i = 1
        while i <= #t do s = s + t[i]; i = i + 1 end
    end
    return s
end
