#pragma once

// The thread that initialized the extension: the engine calls the page
// bridge on it and nowhere else.
void MarkRendererThread();
bool CurrentlyOnRendererThread();

// Ends the process at fatal severity when called off that thread.
void CheckRendererThread();
