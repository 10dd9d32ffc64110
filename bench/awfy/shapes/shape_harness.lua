-- A shape's Lua side: the file defines setup(n) and run(data, n); this
-- tail (appended by the bench) reads BENCH_N and BENCH_RUN as the game does
-- and prints "result C". BENCH_REPEAT runs the work that many times (the
-- bench divides the time by it), so that a pass of a few milliseconds
-- still measures above the process's own noise.
local n = tonumber(os.getenv("BENCH_N"))
local run_it = tonumber(os.getenv("BENCH_RUN"))
local repeats = tonumber(os.getenv("BENCH_REPEAT") or "1")
local data = setup(n)
local result = 0
if run_it ~= 0 then
    for _ = 1, repeats do result = run(data, n) end
end
print(string.format("result %d", result))
