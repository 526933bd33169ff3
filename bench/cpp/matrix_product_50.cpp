// The floor for bench/matrix_product_50.l: 10,000 products of order 50 as the plain loop.
#include "matrix_product.h"

int main()
{
    return product_floor(50, 10000);
}
