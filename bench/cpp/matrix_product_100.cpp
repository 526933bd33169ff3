// The floor for bench/matrix_product_100.l: 2,000 products of order 100 as the plain loop.
#include "matrix_product.h"

int main()
{
    return product_floor(100, 2000);
}
