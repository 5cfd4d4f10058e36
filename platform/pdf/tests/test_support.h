// The PDF reader tests' helpers live in the shared test support.
#pragma once

#include "testing/pdf_files.h"
#include "testing/samples.h"
