#include "xml/sniff.h"
