// The program that each layer's library links into with all its objects
// (src/CMakeLists.txt): it links only when the layer uses nothing of the
// layers above it. It is built, never run.
int main()
{
    return 0;
}
