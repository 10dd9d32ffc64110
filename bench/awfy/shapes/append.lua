function setup(n) return 0 end
function run(_, n)
    local a, s = {}, 0
    for i = 0, n - 1 do a[i + 1] = i % 7 end
    for i = 1, n do s = s + a[i] end
    return s
end
