// The time-attendance terminal client (built with the payroll feature).
#pragma once
