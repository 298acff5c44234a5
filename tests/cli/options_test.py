"""How the command line is read: options that take no value given one."""

from clitest import CliTest, run

CONV = ["-f", "UTF-8", "-t", "GB2312"]


class Values(CliTest):
    def test_an_option_without_value_given_one_says_so(self):
        cases = [("--progress=yes", "--progress"), ("--report=1", "--report"),
                 ("--verb=x", "--verbose"), ("--keep-bom=no", "--keep-bom")]
        for arg, name in cases:
            with self.subTest(arg=arg):
                rc, out, err = run(CONV + [arg])
                self.assertEqual(rc, 2)
                self.assertEqual(err, "icvconv: option '%s' takes no value\n"
                                 "Try 'icvconv --help' for more information.\n" % name)

    def test_unknown_options_stay_unknown(self):
        # No option, an abbreviation of two (--verbose, --version), a longer
        # name than any.
        for arg in ["--bogus=1", "--ver=1", "--illegalx=stop"]:
            with self.subTest(arg=arg):
                rc, out, err = run(CONV + [arg])
                self.assertEqual(rc, 2)
                self.assertIn("unknown option '%s'" % arg, err)


if __name__ == "__main__":
    import unittest
    unittest.main(verbosity=2)
