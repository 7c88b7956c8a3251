"""A live class in one page: two peer connections, the made-up camera of
VELTRANE_FAKE_MEDIA=1 sent from one to the other, whose video shows its
frames, and a data channel that echoes. An engine without WebRTC makes the
page say so."""

import json
import unittest

import harness

FRAMES = 20
MESSAGE = "hello from the teacher"

# Peer A sends the camera's video and opens a data channel; peer B shows the
# video and answers every message on the channel with "echo: " and the
# message. The page reports the frames B shows and the echo A gets back.
CALL_PAGE = harness.REPORT_JS + """
<title>Call</title>
<video id="remote" autoplay muted playsinline width="320" height="240"></video>
<script>
const FRAMES = %d, MESSAGE = %s;

function countFrames(video, seen) {
  video.requestVideoFrameCallback((now, frame) => {
    if (seen + 1 === FRAMES)
      report({frames: seen + 1, presented: frame.presentedFrames, width: frame.width, height: frame.height});
    else
      countFrames(video, seen + 1);
  });
}

async function call() {
  if (typeof RTCPeerConnection !== 'function') {
    report({webrtc: typeof RTCPeerConnection});
    return;
  }
  const camera = await navigator.mediaDevices.getUserMedia({video: true, audio: true});
  const a = new RTCPeerConnection(), b = new RTCPeerConnection();
  a.onicecandidate = event => event.candidate && b.addIceCandidate(event.candidate);
  b.onicecandidate = event => event.candidate && a.addIceCandidate(event.candidate);
  b.ontrack = event => {
    if (event.track.kind !== 'video') return;
    remote.srcObject = new MediaStream([event.track]);
    countFrames(remote, 0);
  };
  b.ondatachannel = event => {
    const channel = event.channel;
    channel.onmessage = message => channel.send('echo: ' + message.data);
  };
  a.addTrack(camera.getVideoTracks()[0], camera);
  const channel = a.createDataChannel('lesson');
  channel.onopen = () => channel.send(MESSAGE);
  channel.onmessage = message => report({echo: message.data});

  await a.setLocalDescription(await a.createOffer());
  await b.setRemoteDescription(a.localDescription);
  await b.setLocalDescription(await b.createAnswer());
  await a.setRemoteDescription(b.localDescription);
}
call().catch(error => report({error: error.name + ': ' + error.message}));
</script>
""" % (FRAMES, json.dumps(MESSAGE))


class WebRtcTest(unittest.TestCase):
    def setUp(self):
        self.pages = harness.PageServer({"/call": CALL_PAGE})
        self.addCleanup(self.pages.close)
        session = harness.Session(login_url=self.pages.url("/call"))
        self.addCleanup(session.close)
        session.launch(env=harness.FAKE_MEDIA)

    def outcome(self, key):
        """The page's report that has `key`, or the error the call met first."""
        report = self.pages.wait_report(lambda r: key in r or "error" in r, timeout=60)
        self.assertIn(key, report)
        return report

    @unittest.skipUnless(harness.engine_has_webrtc(), "this engine is built without WebRTC")
    def test_the_camera_reaches_the_other_peer_and_the_channel_echoes(self):
        frames = self.outcome("frames")
        self.assertGreaterEqual(int(frames["presented"]), FRAMES)
        self.assertGreater(int(frames["width"]), 0)
        self.assertGreater(int(frames["height"]), 0)
        self.assertEqual(self.outcome("echo")["echo"], "echo: " + MESSAGE)

    @unittest.skipIf(harness.engine_has_webrtc(), "this engine has WebRTC")
    def test_without_webrtc_the_page_says_it_is_missing(self):
        self.assertEqual(self.outcome("webrtc"), {"webrtc": "undefined"})


if __name__ == "__main__":
    unittest.main()
