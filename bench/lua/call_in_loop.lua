-- bench/call_in_loop.l: the same calls in a while loop, into locals.
local function f(x) return x + 1 end
local s = 0
local i = 0
while i < 10000000 do
    s = f(s)
    i = i + 1
end
print(s)
