// The floor for the frame period: nothing but the 20 ms sleep the animation makes per frame.
#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 500;
    for (int i = 0; i < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}
