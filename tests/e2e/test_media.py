"""Lesson media: H.264/AAC video and AAC audio from the courseware server
play and seek; the made-up camera and microphone of VELTRANE_FAKE_MEDIA=1
give live tracks; peer connections come with media streams."""

import os
import shutil
import subprocess
import tempfile
import unittest
import urllib.parse

import harness

# The page reports every step of playing its media once: ready, played past
# one second, seeked to three seconds, playing on from there.
LESSON_PAGE = """
<title>Lesson</title>
<body>
<script>
const query = new URLSearchParams(location.search);
function report(fields) {
  fetch(query.get('report') + '/report?' + new URLSearchParams(fields), {mode: 'no-cors', cache: 'no-store'})
      .catch(() => {});
}
const media = document.createElement(query.get('tag'));
media.muted = true;
media.addEventListener('error', () => report({step: 'error', code: media.error ? media.error.code : ''}));
media.addEventListener('canplay', () => {
  report({step: 'ready', readyState: media.readyState, duration: media.duration,
          width: media.videoWidth || 0, height: media.videoHeight || 0,
          canPlay: media.canPlayType(query.get('type'))});
  media.play().catch(error => report({step: 'error', code: String(error)}));
}, {once: true});
let stage = 'playing';
media.addEventListener('timeupdate', () => {
  if (stage === 'playing' && media.currentTime > 1) {
    stage = 'seeking';
    report({step: 'played', time: media.currentTime});
    media.currentTime = 3;
  } else if (stage === 'seeked' && media.currentTime > seekedAt) {
    stage = 'done';
    report({step: 'advanced', time: media.currentTime});
  }
});
let seekedAt = 0;
media.addEventListener('seeked', () => {
  if (stage !== 'seeking') return;
  stage = 'seeked';
  seekedAt = media.currentTime;
  report({step: 'seeked', time: media.currentTime, readyState: media.readyState});
});
media.src = query.get('file');
document.body.append(media);
</script>
</body>
"""

SECONDS = 6
VIDEO = ["videotestsrc", "num-buffers=%d" % (SECONDS * 25), "!", "video/x-raw,width=320,height=240,framerate=25/1",
         "!", "x264enc", "bitrate=256", "key-int-max=25", "!", "h264parse", "!", "queue", "!", "mux."]
AUDIO = ["audiotestsrc", "num-buffers=%d" % (SECONDS * 44100 // 1024), "!", "audio/x-raw,rate=44100,channels=2",
         "!", "audioconvert", "!", "avenc_aac", "!", "aacparse", "!", "queue", "!", "mux."]

# file, element, the type it is served as, the pipelines that make it
LESSONS = [
    ("lesson.mp4", "video", 'video/mp4; codecs="avc1.64000d, mp4a.40.2"', VIDEO + AUDIO),
    ("lesson.m4a", "audio", 'audio/mp4; codecs="mp4a.40.2"', AUDIO),
]


def make_media(path, pipelines):
    """Encodes `pipelines` into the MP4 file `path` with GStreamer's tools
    (gstreamer1.0-tools, x264 from -plugins-ugly, AAC from -libav: all in
    script/setup)."""
    command = ["gst-launch-1.0", "-q", "mp4mux", "name=mux", "faststart=true", "!", "filesink",
               "location=" + path] + pipelines
    done = subprocess.run(command, capture_output=True, text=True, timeout=120)
    if done.returncode != 0 or not os.path.getsize(path):
        raise AssertionError("cannot make %s (script/setup installs the encoders): %s" % (path, done.stderr))


class LessonMediaTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.media_dir = tempfile.mkdtemp(prefix="veltrane-media-")
        for name, _, _, pipelines in LESSONS:
            make_media(os.path.join(cls.media_dir, name), pipelines)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.media_dir)

    def setUp(self):
        self.pages = harness.PageServer()
        self.addCleanup(self.pages.close)

    def test_mp4_lessons_play_and_seek(self):
        for name, tag, media_type, _ in LESSONS:
            with self.subTest(lesson=name):
                with self.pages.lock:
                    self.pages.reports.clear()
                session = harness.Session()
                self.addCleanup(session.close)
                # The lesson as a preload leaves it: unpacked in the
                # courseware folder, served by the courseware server.
                lesson_dir = os.path.join(session.courseware_dir, "media-lesson")
                os.makedirs(lesson_dir)
                shutil.copy(os.path.join(self.media_dir, name), lesson_dir)
                with open(os.path.join(lesson_dir, "lesson.html"), "w") as f:
                    f.write(LESSON_PAGE)
                session.hand_over(session.home)
                query = urllib.parse.urlencode({"file": name, "tag": tag, "type": media_type,
                                                "report": self.pages.url("")})
                session.write_info_ini("[Info]\nlogin_url=http://127.0.0.1:%d/media-lesson/lesson.html?%s\n"
                                       % (harness.COURSEWARE_PORT, query))
                try:
                    self.check_plays_and_seeks(session, tag)
                finally:
                    session.close()

    def step(self, name):
        """The report of step `name`, or the error the media met first."""
        report = self.pages.wait_report(lambda r: r.get("step") in (name, "error"), timeout=30)
        self.assertEqual(report["step"], name, report)
        return report

    def check_plays_and_seeks(self, session, tag):
        session.launch()
        ready = self.step("ready")
        self.assertGreaterEqual(int(ready["readyState"]), 3, ready)  # HAVE_FUTURE_DATA
        self.assertAlmostEqual(float(ready["duration"]), SECONDS, delta=0.5)
        self.assertEqual(ready["canPlay"], "probably")
        if tag == "video":
            self.assertEqual((ready["width"], ready["height"]), ("320", "240"))
        self.assertGreater(float(self.step("played")["time"]), 1)
        seeked = self.step("seeked")
        self.assertAlmostEqual(float(seeked["time"]), 3, delta=0.1)
        self.assertGreaterEqual(int(seeked["readyState"]), 2, seeked)  # HAVE_CURRENT_DATA
        self.assertGreater(float(self.step("advanced")["time"]), float(seeked["time"]))


# Reports the tracks the camera and microphone give, once the camera's first
# frame is shown.
CAPTURE_PAGE = harness.REPORT_JS + """
<title>Camera</title>
<video id="preview" autoplay muted playsinline width="320" height="240"></video>
<script>
navigator.mediaDevices.getUserMedia({video: true, audio: true}).then(stream => {
  preview.addEventListener('loadeddata', () => report({
    tracks: stream.getTracks().map(track => track.kind + ':' + track.readyState).sort().join(),
    width: preview.videoWidth, height: preview.videoHeight,
  }), {once: true});
  preview.srcObject = stream;
}, error => report({error: error.name + ': ' + error.message}));
</script>
"""


class FakeMediaTest(unittest.TestCase):
    def test_the_made_up_camera_and_microphone_give_live_tracks(self):
        pages = harness.PageServer({"/camera": CAPTURE_PAGE})
        self.addCleanup(pages.close)
        session = harness.Session(login_url=pages.url("/camera"))
        self.addCleanup(session.close)
        session.launch(env=harness.FAKE_MEDIA)
        report = pages.wait_report(lambda r: "tracks" in r or "error" in r)
        self.assertEqual(report.get("tracks"), "audio:live,video:live", report)
        self.assertGreater(int(report["width"]), 0)
        self.assertGreater(int(report["height"]), 0)


PEER_PAGE = harness.REPORT_JS + """
<title>Peer</title>
<script>
if (typeof RTCPeerConnection !== 'function') {
  report({peer: typeof RTCPeerConnection});
} else {
  const connection = new RTCPeerConnection();
  connection.createDataChannel('lesson');
  connection.createOffer().then(offer => report({peer: 'function', offer: offer.type}),
                                error => report({peer: 'function', offer: String(error)}));
}
</script>
"""


class PeerConnectionTest(unittest.TestCase):
    def test_media_streams_come_with_peer_connections(self):
        if not harness.engine_has_webrtc():
            self.skipTest("this engine is built without WebRTC: it has no RTCPeerConnection to turn on")
        pages = harness.PageServer({"/peer": PEER_PAGE})
        self.addCleanup(pages.close)
        session = harness.Session(login_url=pages.url("/peer"))
        self.addCleanup(session.close)
        session.launch()
        self.assertEqual(pages.wait_report(lambda r: "peer" in r), {"peer": "function", "offer": "offer"})


if __name__ == "__main__":
    unittest.main()
