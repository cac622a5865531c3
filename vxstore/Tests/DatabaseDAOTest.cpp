#include "DatabaseDAO.h"
int main() { return 0; }
