// The OpenMP entry points libsquish's image loops call, answered with a team of one: the loop
// runs on the calling thread. libgomp's team cost more than it saved here (a few milliseconds
// for each image, whatever its size; a 1024 x 1024 DXT1 image decodes as fast on one thread),
// a batch already keeps every core busy with files, and no program loads libgomp at its start.
// Linked after the libsquish archive (src/CMakeLists.txt); hidden, so that no shared object
// built with the core offers them to other libraries.

extern "C" {

__attribute__((visibility("hidden"))) void GOMP_parallel(void (*body)(void*), void* data, unsigned, unsigned) {
    body(data);
}

__attribute__((visibility("hidden"))) int omp_get_num_threads() { return 1; }

__attribute__((visibility("hidden"))) int omp_get_thread_num() { return 0; }

}  // extern "C"
