#include "ui/open_link.h"
