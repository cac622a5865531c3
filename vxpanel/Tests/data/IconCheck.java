// Reads each image file named on the command line with the JDK's own decoders (the client's) and
// prints one line a file: its name, width and height and the ARGB of the pixel at (12, 12), the
// state's dot of an icon (or the nearest one of a smaller picture); "unreadable" when no decoder
// takes the file.
import java.awt.image.BufferedImage;
import java.io.File;
import javax.imageio.ImageIO;

public class IconCheck {
    public static void main(String[] args) throws Exception {
        for (String path : args) {
            BufferedImage image = ImageIO.read(new File(path));
            String name = new File(path).getName();
            if (image == null) {
                System.out.println(name + " unreadable");
                continue;
            }
            System.out.printf("%s %d %d %08x%n", name, image.getWidth(), image.getHeight(),
                              image.getRGB(Math.min(12, image.getWidth() - 1),
                                           Math.min(12, image.getHeight() - 1)));
        }
    }
}
