# Sourced by bench/run and bench/kernels/run: Debian's OpenBLAS builds, unpacked into the build
# folder once (the system's BLAS stays as it is) and loaded through LD_LIBRARY_PATH or dlopen.
#
# openblas_folder BUILD PACKAGE NAME: the folder holding PACKAGE's libblas.so.3, unpacked into
# BUILD/NAME; prints nothing when it can't be had.
openblas_folder() {
    local dir="$1/$3" lib
    if [ ! -d "$dir/usr" ]; then
        rm -rf "$dir" && mkdir -p "$dir"
        (cd "$dir" && apt-get download "$2" >/dev/null 2>&1 && dpkg -x "$2"_*.deb .) || true
    fi
    lib=$(find "$dir" -name libblas.so.3 2>/dev/null | head -1)
    [ -n "$lib" ] && dirname "$lib"
    return 0
}
