#include "app/run.hpp"

int main() { return ruvovi::run(ruvovi::product_assembly()); }
