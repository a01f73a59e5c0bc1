# Writes an FCPXML document of about MB megabytes whose sequence starts at one
# hour: many spine clips with connected clips, markers and notes.
# Usage: awk -v MB=100 -f zero_tc_generate.awk > big.fcpxml
BEGIN {
    target = (MB > 0 ? MB : 100) * 1000000
    assets = 2000
    printf "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n\n<fcpxml version=\"1.8\">\n    <resources>\n"
    printf "        <format id=\"r1\" name=\"FFVideoFormat1080p25\" frameDuration=\"100/2500s\" width=\"1920\" height=\"1080\"/>\n"
    for (a = 2; a <= assets + 1; a++)
        printf "        <asset id=\"r%d\" name=\"Clip %05d\" src=\"file:///Volumes/Media/Day%02d/Clip%%20%05d.mov\" start=\"0s\" duration=\"%d/25s\" hasVideo=\"1\" hasAudio=\"1\" format=\"r1\" audioSources=\"1\" audioChannels=\"2\" audioRate=\"48000\"/>\n", a, a, a % 30, a, 2500 + a
    printf "    </resources>\n    <library>\n        <event name=\"Bench &amp; Co\">\n            <project name=\"Bench\" uid=\"\">\n"
    printf "                <sequence duration=\"0s\" format=\"r1\" tcStart=\"3600s\" tcFormat=\"NDF\">\n                    <spine>\n"
    bytes = 4000 + assets * 220
    offset = 90000
    for (i = 0; bytes < target; i++) {
        a = 2 + i % assets
        d = 25 + (i * 7) % 250
        line = sprintf("                        <asset-clip ref=\"r%d\" offset=\"%d/25s\" name=\"Clip %05d\" start=\"%d/25s\" duration=\"%d/25s\" tcFormat=\"NDF\" format=\"r1\">\n", a, offset, a, (i * 13) % 1000, d)
        line = line sprintf("                            <adjust-transform position=\"%d %d\" scale=\"1 1\"/>\n", i % 50, -(i % 30))
        line = line sprintf("                            <asset-clip ref=\"r%d\" lane=\"-1\" offset=\"%d/25s\" name=\"Audio %d\" duration=\"%d/25s\" audioRole=\"dialogue\"/>\n", 2 + (i + 7) % assets, (i * 13) % 1000, i, d)
        if (i % 5 == 0)
            line = line sprintf("                            <marker start=\"%d/25s\" duration=\"1/25s\" value=\"Check &lt;%d&gt;\"/>\n", (i * 13) % 1000 + 5, i)
        if (i % 11 == 0)
            line = line sprintf("                            <note>Take %d: fine &amp; usable</note>\n", i)
        line = line "                        </asset-clip>\n"
        if (i % 17 == 0)
            line = line sprintf("                        <gap name=\"Gap\" offset=\"%d/25s\" duration=\"12/25s\" start=\"3600s\"/>\n", offset + d)
        printf "%s", line
        bytes += length(line)
        offset += d + (i % 17 == 0 ? 12 : 0)
    }
    printf "                    </spine>\n                </sequence>\n            </project>\n        </event>\n    </library>\n</fcpxml>\n"
}
