# Windows: release zip (to come)
