#pragma once

// VELTRANE_FAKE_MEDIA=1 gives pages a made-up camera and microphone on
// either engine, for tests and for machines without either.
bool FakeMediaAsked();
