-- bench/scalar_loop.l: the three-part for as a while loop. Locals, as Lua is written: the
-- stricter comparison (top-level globals would cost Lua about three times as much).
local s = 0
local i = 0
while i < 2000000 do
    s = s + i * 0.5
    i = i + 1
end
print(s)
