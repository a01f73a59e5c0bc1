#include "xml/load.h"
