-- bench/scalar_loop.l with Lua's top-level (global) variables, the literal translation of the
-- script's workspace variables.
s = 0
i = 0
while i < 2000000 do
    s = s + i * 0.5
    i = i + 1
end
print(s)
