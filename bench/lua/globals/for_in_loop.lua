-- bench/for_in_loop.l with a global sum.
s = 0
for i = 1, 2000000 do
    s = s + i * 0.5
end
print(s)
