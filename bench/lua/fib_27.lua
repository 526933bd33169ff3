-- bench/fib_27.l: recursive fib(27) through a local function.
local function fib(n)
    if n < 2 then return n end
    return fib(n - 1) + fib(n - 2)
end
print(fib(27))
