-- bench/nested_calls.l: a function of three arguments that calls another of three twice.
local function g(x, y, z) return x * y + z end
local function h(a, b, c) return g(a, b, c) - g(c, b, a) end
local s = 0
local i = 0
while i < 5000000 do
    s = s + h(i, 0.5, 2)
    i = i + 1
end
print(s)
