#include "xml/serialize.h"
