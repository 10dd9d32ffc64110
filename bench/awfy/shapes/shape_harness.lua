-- A shape's Lua side: the file defines setup(n) and run(data, n); this
-- tail (appended by the bench) reads BENCH_N and BENCH_RUN as the game does
-- and prints "result C".
local n = tonumber(os.getenv("BENCH_N"))
local run_it = tonumber(os.getenv("BENCH_RUN"))
local data = setup(n)
local result = 0
if run_it ~= 0 then result = run(data, n) end
print(string.format("result %d", result))
