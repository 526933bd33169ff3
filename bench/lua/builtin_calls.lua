-- bench/builtin_calls.l: 1,000,000 calls of a library function of one argument, through a local.
local abs = math.abs
local s = 0
local i = 0
while i < 1000000 do
    s = s + abs(i)
    i = i + 1
end
print(s)
