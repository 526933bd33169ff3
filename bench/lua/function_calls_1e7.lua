-- bench/function_calls_1e7.l: the same calls, 10,000,000 of them.
local function add_half(x) return x + 0.5 end
local s = 0
local i = 0
while i < 10000000 do
    s = add_half(s)
    i = i + 1
end
print(s)
