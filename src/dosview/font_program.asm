; The font reader of the DOS view: writes the 8-pixel-wide glyphs of the VGA BIOS's text font
; (int 10h AX=1130h BH=06h: 256 glyphs of CX rows each, the top row first, bit 7 the leftmost
; pixel) to FONT.BIN in the current directory, then ends. The viewer runs it before the game and
; matches the screen's cells against these glyphs.
        org     100h

        mov     ax, 1130h
        mov     bh, 06h
        push    ds
        int     10h             ; ES:BP the glyphs, CX rows per glyph
        pop     ds
        mov     [rows], cx
        mov     [glyphs], bp
        mov     [glyphs+2], es

        mov     ah, 3Ch         ; create FONT.BIN
        xor     cx, cx
        mov     dx, name
        int     21h
        jc      failed
        mov     bx, ax

        mov     ax, [rows]      ; the bytes: 256 glyphs of CX rows
        mov     cl, 8
        shl     ax, cl
        mov     cx, ax
        mov     dx, [glyphs]
        push    ds
        mov     ds, [glyphs+2]
        mov     ah, 40h
        int     21h
        pop     ds
        jc      failed

        mov     ah, 3Eh
        int     21h
        mov     ax, 4C00h
        int     21h
failed:
        mov     ax, 4C01h
        int     21h

name    db      "FONT.BIN", 0
rows    dw      0
glyphs  dd      0
