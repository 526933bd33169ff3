# The work of bench/find.l: prints the processor seconds of the timed part. The positions are
# made doubles, as the script's are.
import time

import numpy as np

x = np.sin(np.arange(1, 1000001, dtype=np.float64))
t0 = time.process_time()
for i in range(10):
    p = np.flatnonzero(x > 0).astype(np.float64)
t = time.process_time() - t0
print('%.6f' % t)
