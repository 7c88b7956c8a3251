"""Software rendering: the engine's DMA-BUF renderer is left alone."""

import unittest

import harness


def environment_of(pid):
    with open("/proc/%d/environ" % pid, "rb") as f:
        return dict(entry.decode(errors="replace").partition("=")[::2] for entry in f.read().split(b"\0") if entry)


@harness.only_on("webkit", "the DMA-BUF renderer that software rendering turns off is WebKitGTK's")
class SoftwareRenderingTest(unittest.TestCase):
    def setUp(self):
        self.pages = harness.PageServer({"/index.html": "<title>Classroom Home</title><h1>home</h1>"})
        self.addCleanup(self.pages.close)

    def web_process_environment(self, env):
        session = harness.Session(login_url=self.pages.url("/index.html"))
        self.addCleanup(session.close)
        client = session.launch(env=env)
        client.wait_title("Classroom Home")
        web = harness.page_processes(client)
        self.assertTrue(web, "no web process under the client")
        return environment_of(web[0])

    def test_software_rendering_turns_the_dma_buf_renderer_off_unless_the_user_chose(self):
        cases = [({"LIBGL_ALWAYS_SOFTWARE": "1"}, "1"),
                 ({"LIBGL_ALWAYS_SOFTWARE": "1", "WEBKIT_DISABLE_DMABUF_RENDERER": "0"}, "0")]
        for env, expected in cases:
            with self.subTest(env=env):
                self.assertEqual(self.web_process_environment(env).get("WEBKIT_DISABLE_DMABUF_RENDERER"), expected)


if __name__ == "__main__":
    unittest.main()
