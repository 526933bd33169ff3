-- bench/function_calls.l: 200,000 calls of a one-line local function.
local function add_half(x) return x + 0.5 end
local s = 0
local i = 0
while i < 200000 do
    s = add_half(s)
    i = i + 1
end
print(s)
