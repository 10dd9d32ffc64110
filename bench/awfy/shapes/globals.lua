-- Global (not local) variables.
function setup(n)
    counter, total, step = 0, 0, 3
    return 0
end
function run(_, n)
    for _ = 1, n do
        counter = counter + 1
        total = (total + counter * step) % 1000003
    end
    return total
end
