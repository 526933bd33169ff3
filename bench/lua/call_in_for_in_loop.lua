-- bench/call_in_for_in_loop.l: a numeric for calling the same function, into a local.
local function f(x) return x + 1 end
local s = 0
for i = 1, 20000000 do
    s = f(s)
end
print(s)
