-- bench/function_calls.l with a global function and global variables.
function add_half(x) return x + 0.5 end
s = 0
i = 0
while i < 200000 do
    s = add_half(s)
    i = i + 1
end
print(s)
