/*
 * Holds the one shared pointer to the application, empty until assigned.
 */
#include "shell/app_instance.h"

std::shared_ptr<SimpleApp> m_app;
